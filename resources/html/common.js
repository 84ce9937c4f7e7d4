// What every skinned page shares.

// Hands a message to the program, which reads debug_message when it is clicked. Where the page marks
// debug_message data-quiet, the message only waits there to be read.
function SendDebug(sMessage) {
  var e = document.getElementById('debug_message');
  if (!e) return;
  e.value = sMessage;
  if (!e.hasAttribute('data-quiet')) e.click();
}

// The exit button looks pressed while the mouse is held down on it.
function pressExit(down) {
  document.getElementById('exit').src = 'res:/gui/' + (down ? 382 : 381) + '.png';
}

// Shows skin image n in the image element id.
function swapImage(id, n) {
  document.getElementById(id).src = 'res:/gui/' + n + '.png';
}
