/*
 * Produces the JavaScript that runs inside each page and talks to the program, filling its two
 * subscription tables from an HtmlSubscriptions. The script posts JSON texts to the message
 * handler, each with a kind "k" ('event', 'snap', 'ids', 'err', 'ready') and the members
 * ReadBridgeMessage reads. It exposes window.__velorin, whose invoke, set, get, focus, focusFirst,
 * replay, deflt and wrote the program calls back into. Capturing listeners go only to event types
 * named in either table, plus a fixed contextmenu listener. Its first statement returns when
 * window.__velorin already exists, so a second run in the same page adds no listeners.
 */
#include "platform/ui/gtk/BridgeScript.h"

namespace platform::ui::gtk {

namespace {

// Builds a JavaScript object literal from a key-to-event-names map, writing each key and name
// through JsString. std::map and std::set put both levels in sorted order. A key with two events
// and one with none come out in the shape {key:[event,event],key:[]}, and an empty map gives {}.
std::string SubsJson(const std::map<std::string, std::set<std::string>>& subs)
{
  std::string out = "{";
  // The first-entry flags put commas only between entries, never before the first or after the
  // last.
  bool first = true;
  for (const auto& [key, events] : subs) {
    if (!first) out += ",";
    first = false;
    out += JsString(key) + ":[";
    bool firstEvent = true;
    for (const std::string& e : events) {
      if (!firstEvent) out += ",";
      firstEvent = false;
      out += JsString(e);
    }
    out += "]";
  }
  return out + "}";
}

// Events: a listener on the document in the capture phase, before the page's own handlers.
// The event goes to C++ when the target's tag, or the id of the target or of one of its
// ancestors, is subscribed. The page never waits for the program: the event is posted, and the
// defaults a handler may cancel are decided here. A typed character in a text field is held back
// and typed by the program's word (__velorin.deflt) once its handler allows it; the pointer's
// defaults (focus, selection, the context menu, a drag) go ahead on text fields, form controls and
// links and are held back elsewhere, where the program's handlers cancel them; the browser's menu
// shows on no page but over a field the user may type into.
// Values: every event carries a snapshot of the form values; value changes (by the user or by
// the page's script) post a fresh snapshot; element ids are posted when they change.
const char* kScript = R"JS(
(function () {
  'use strict';
  if (window.__velorin) return;
  var byId = @BYID@, byTag = @BYTAG@;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velorin;
  function post(m) { try { handler.postMessage(JSON.stringify(m)); } catch (e) {} }
  var textTypes = ['text', 'password', 'search', 'email', 'url', 'tel', 'number'];
  function isTextEdit(el) {
    if (!el || el.nodeType !== 1) return false;
    if (el.tagName === 'TEXTAREA') return true;
    // the type as the engine reads it: an unknown one (type="edit") is a text field
    if (el.tagName === 'INPUT') return textTypes.indexOf(String(el.type || 'text').toLowerCase()) >= 0;
    return !!el.isContentEditable;
  }
  function info(el) {
    var v = (typeof el.value === 'string') ? el.value : (el.getAttribute('value') || '');
    return { id: el.id || '', tag: (el.tagName || '').toUpperCase(), te: isTextEdit(el), v: v };
  }
  function snapshot() {
    var o = { v: {}, c: {}, s: {} };
    var els = document.querySelectorAll('input[id],select[id],textarea[id]');
    for (var i = 0; i < els.length; ++i) {
      var e = els[i];
      o.v[e.id] = e.value;
      if (e.type === 'checkbox' || e.type === 'radio') o.c[e.id] = e.checked;
      if (e.tagName === 'SELECT') o.s[e.id] = e.selectedIndex;
    }
    return o;
  }
  function ids() {
    var a = [], els = document.querySelectorAll('[id]');
    for (var i = 0; i < els.length; ++i) a.push(els[i].id);
    return a;
  }
  function functions() {
    var a = [], names = Object.getOwnPropertyNames(window);
    for (var i = 0; i < names.length; ++i) {
      try {
        var f = window[names[i]];
        if (typeof f === 'function' && Function.prototype.toString.call(f).indexOf('[native code]') < 0) a.push(names[i]);
      } catch (e) {}
    }
    return a;
  }
  var snapPending = false, idsPending = false;
  function sendSnapshot() {
    if (snapPending) return;
    snapPending = true;
    Promise.resolve().then(function () { snapPending = false; post({ k: 'snap', snap: snapshot() }); });
  }
  function sendIds() {
    if (idsPending) return;
    idsPending = true;
    setTimeout(function () { idsPending = false; post({ k: 'ids', ids: ids() }); }, 0);
  }
  function hook(proto, prop) {
    var d = Object.getOwnPropertyDescriptor(proto, prop);
    if (!d || !d.set) return;
    Object.defineProperty(proto, prop, {
      configurable: true, enumerable: d.enumerable, get: d.get,
      set: function (v) { d.set.call(this, v); if (this.id) sendSnapshot(); }
    });
  }
  hook(HTMLInputElement.prototype, 'value');
  hook(HTMLInputElement.prototype, 'checked');
  hook(HTMLTextAreaElement.prototype, 'value');
  hook(HTMLSelectElement.prototype, 'value');
  hook(HTMLSelectElement.prototype, 'selectedIndex');
  ['input', 'change'].forEach(function (t) { document.addEventListener(t, sendSnapshot, true); });

  function subscribed(map, key, type) { var l = map[key]; return !!l && l.indexOf(type) >= 0; }
  function buttonOf(ev, type) {
    if (type === 'contextmenu') return 2;
    if (type !== 'mousedown' && type !== 'mouseup') return 0;
    return ev.button === 0 ? 1 : ev.button === 1 ? 4 : ev.button === 2 ? 2 : 0;
  }
  var replaying = false;  // the program's earlier writes played back: the program hears none of it
  var pointerDefaults = { mousedown: 1, selectstart: 1, contextmenu: 1, dragstart: 1 };
  var controls = { INPUT: 1, SELECT: 1, TEXTAREA: 1, BUTTON: 1, OPTION: 1 };
  function keepsPointerDefault(el) {
    if (isTextEdit(el)) return true;
    for (; el && el.nodeType === 1; el = el.parentElement) {
      if (controls[el.tagName] || el.tagName === 'A') return true;
    }
    return false;
  }
  var held = {}, heldSeq = 0;
  function typeHeld(el, text) {
    if (el.maxLength > 0 && typeof el.value === 'string' &&
        el.value.length - ((el.selectionEnd || 0) - (el.selectionStart || 0)) + text.length > el.maxLength) return;
    if (document.activeElement === el && document.execCommand('insertText', false, text)) return;
    if (typeof el.setRangeText !== 'function') return;
    try { el.setRangeText(text, el.selectionStart, el.selectionEnd, 'end'); } catch (e) { return; }
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }
  function deliver(ev, type) {
    if (replaying) return;
    var target = ev.target;
    while (target && target.nodeType !== 1) target = target.parentNode;
    if (!target || !target.tagName) return;
    var hit = subscribed(byTag, target.tagName.toUpperCase(), type), withId = [];
    for (var el = target; el && el.nodeType === 1; el = el.parentElement) {
      if (!el.id) continue;
      withId.push(info(el));
      if (subscribed(byId, el.id, type)) hit = true;
    }
    if (!hit) return;
    var key = type === 'keypress' ? (ev.charCode || ev.keyCode || 0) : (ev.keyCode || 0);
    var msg = { k: 'event', type: type, t: info(target), ids: withId, key: key, btn: buttonOf(ev, type),
                x: ev.clientX || 0, y: ev.clientY || 0, sh: !!ev.shiftKey, ct: !!ev.ctrlKey, al: !!ev.altKey,
                snap: snapshot() };
    if (type === 'keypress' && ev.charCode >= 32 && !ev.ctrlKey && !ev.altKey && !ev.metaKey && isTextEdit(target)) {
      ev.preventDefault();
      msg.held = ++heldSeq;
      held[heldSeq] = { el: target, text: String.fromCodePoint(ev.charCode) };
    } else if (pointerDefaults[type] && !keepsPointerDefault(target)) {
      ev.preventDefault();
    }
    post(msg);
  }
  // The browser's own menu (cut, copy, paste) only on a field the user may type into: never over
  // a read-only field, a button or the page itself. The page and the program still hear the event.
  document.addEventListener('contextmenu', function (ev) {
    var el = ev.target;
    if (!isTextEdit(el) || el.readOnly || el.disabled) ev.preventDefault();
  }, true);
  var types = {};
  [byId, byTag].forEach(function (m) { for (var k in m) m[k].forEach(function (t) { types[t] = 1; }); });
  Object.keys(types).forEach(function (t) {
    document.addEventListener(t, function (ev) { deliver(ev, t); }, true);
  });

  window.__velorin = {
    invoke: function (name, args) {
      var f = window[name];
      if (typeof f !== 'function') { post({ k: 'err', text: 'no script function ' + name }); return undefined; }
      try { return f.apply(window, args); } catch (e) { post({ k: 'err', text: name + ': ' + e }); throw e; }
    },
    set: function (id, prop, v) {
      var e = document.getElementById(id);
      if (!e) return false;
      e[prop] = v;
      return true;
    },
    get: function (id, prop) {
      var e = document.getElementById(id);
      return e ? String(e[prop]) : null;
    },
    focus: function (id) { var e = document.getElementById(id); if (e) e.focus(); },
    // the first field the user can type into, its text selected, unless the page has put the focus
    // somewhere
    focusFirst: function () {
      var a = document.activeElement;
      if (a && a !== document.body && a !== document.documentElement) return;
      var all = document.querySelectorAll('input, select, textarea');
      for (var i = 0; i < all.length; ++i) {
        var e = all[i];
        if (e.disabled || e.readOnly || !e.getClientRects().length) continue;
        if (e.tagName == 'INPUT' && !/^(text|password|number|tel|email|search|url)$/.test(e.type)) continue;
        if (getComputedStyle(e).visibility == 'hidden') continue;
        e.focus();
        if (e.select) e.select();  // what is typed replaces its text
        return;
      }
    },
    replay: function (f) { replaying = true; try { f(); } finally { replaying = false; } },
    // a held default: done when the handler allowed it, dropped when it cancelled it
    deflt: function (seq, allowed) {
      var h = held[seq];
      delete held[seq];
      if (h && allowed) typeHeld(h.el, h.text);
    },
    // The end of the program's writes, which wait for no answer: one that threw is told here.
    wrote: function (thrown) {
      if (!thrown) return;
      var text;
      try { text = String(thrown[0]); } catch (x) { text = 'exception'; }
      post({ k: 'err', text: 'script failed: ' + text });
    }
  };
  // Only elements with ids coming or going change the list: a text written into the page sends nothing.
  function idsChanged(records) {
    for (var i = 0; i < records.length; ++i) {
      if (records[i].type === 'attributes') return true;
      var lists = [records[i].addedNodes, records[i].removedNodes];
      for (var j = 0; j < 2; ++j) {
        for (var k = 0; k < lists[j].length; ++k) {
          var n = lists[j][k];
          if (n.nodeType === 1 && (n.id || n.querySelector('[id]'))) return true;
        }
      }
    }
    return false;
  }
  new MutationObserver(function (records) { if (idsChanged(records)) sendIds(); })
      .observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['id'] });
  window.addEventListener('load', function () {
    post({ k: 'ready', fns: functions(), ids: ids(), snap: snapshot(), title: document.title });
  });
})();
)JS";

void ReplaceAll(std::string& s, const std::string& from, const std::string& to)
{
  // The search resumes just past the inserted text, so a replacement is never rescanned. For
  // "a@X@b@X@" with from "@X@" and to "{}": the hit at 1 gives "a{}b@X@", the next search starts
  // at 1 + 2 = 3 and finds 4, giving "a{}b{}".
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

// In the script, byId is matched against the id of the target and of each ancestor, byTag against
// the target's upper-case tag name. An event type listed in either table gets one listener and is
// checked against both tables on each delivery. Because the script stops at once when it finds
// window.__velorin, the tables stay as they were first filled for the life of the page.
std::string BridgeScript(const HtmlSubscriptions& subs)
{
  // Copied so each call fills a fresh text and kScript keeps its placeholders for the next call.
  std::string script = kScript;
  // Each event message carries key = charCode or keyCode for keypress and keyCode otherwise. Its
  // btn is 1, 4 or 2 for DOM buttons 0, 1 and 2 on mousedown and mouseup, 2 for any contextmenu,
  // and 0 for everything else.
  ReplaceAll(script, "@BYID@", SubsJson(subs.byId));
  // Value changes through the hooked setters or input and change events are gathered into one
  // 'snap' post per microtask, and id changes into one 'ids' post per timer task. A held keypress
  // waits in held under its sequence number until __velorin.deflt(seq, allowed) takes it out.
  ReplaceAll(script, "@BYTAG@", SubsJson(subs.byTag));
  // Inside __velorin.replay(f) the delivery function returns at once, so the program's own
  // played-back writes raise no events. Those writes still reach the hooked setters, so a fresh
  // 'snap' is still posted.
  return script;
}

}  // namespace platform::ui::gtk
