# velorin_load_first(TARGET)
#   Names the shared libraries of VELORIN_LOAD_FIRST that this system has as TARGET's first
#   dependencies. The dynamic loader looks each symbol up through every loaded library in load
#   order (about 200 of them under WebKitGTK) and most lookups end in these few, so they come
#   first: the same libraries are loaded, in another order, and the program starts some 40 ms
#   sooner. The list is sorted by the number of lookups that end in each library
#   (LD_DEBUG=bindings); libm comes before libc, which defines frexp, ldexp and modf too, so that
#   every symbol still binds where it did. A library this system lacks is left out. Not with the
#   sanitizers, whose runtime must come first.

set(VELORIN_LOAD_FIRST
    libflite_cmu_time_awb.so.1 libm.so.6 libc.so.6 libjavascriptcoregtk-4.1.so.0 libglib-2.0.so.0 libcrypto.so.3
    libepoxy.so.0 libstdc++.so.6 libsofia-sip-ua.so.0 libgobject-2.0.so.0 libgstreamer-1.0.so.0 libsqlite3.so.0
    libpurple.so.0 libwebkit2gtk-4.1.so.0 libgio-2.0.so.0 libX11.so.6 libyuv.so.0 libgtk-3.so.0 libicuuc.so.72
    libflite.so.1 libgnutls.so.30 libnettle.so.8 libdbus-1.so.3 libasound.so.2 libgdk-3.so.0 libkrb5.so.3
    libunistring.so.2 libgmp.so.10 libsoup-3.0.so.0 libcairo.so.2 libxml2.so.2)

function(velorin_load_first target)
  if(VELORIN_SANITIZE OR VELORIN_FUZZ)
    return()
  endif()
  set(paths)
  foreach(name IN LISTS VELORIN_LOAD_FIRST)
    string(MAKE_C_IDENTIFIER "VELORIN_LOAD_FIRST_${name}" var)
    find_library(${var} NAMES ${name} NO_CACHE)
    if(${var})
      list(APPEND paths ${${var}})
    endif()
  endforeach()
  if(paths)
    target_link_options(${target} BEFORE PRIVATE "LINKER:--push-state,--no-as-needed" ${paths} "LINKER:--pop-state")
  endif()
endfunction()
