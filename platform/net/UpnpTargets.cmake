# UPnP Internet-gateway control point (miniupnpc for SSDP and SOAP, libcurl for descriptions
# and GENA, libxml2 for descriptions). Included from platform/net/CMakeLists.txt and wherever
# platform_upnp is needed first; it is defined once.
if(NOT TARGET platform_upnp)
  velorin_library(platform_upnp
    SOURCES
      ${CMAKE_SOURCE_DIR}/platform/net/UpnpControlPoint.cpp
      ${CMAKE_SOURCE_DIR}/platform/net/UpnpDescription.cpp
      ${CMAKE_SOURCE_DIR}/platform/net/UpnpHttp.cpp
    PKG miniupnpc libcurl libxml-2.0)
endif()
