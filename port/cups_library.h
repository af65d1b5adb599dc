// Inside the printer port: libcups, for the destinations that talk to a
// print server or to an IPP printer. It is opened on the first job that needs it rather than
// linked: its libraries would cost every start of the program, batch runs
// included, several milliseconds. The port keeps it for the jobs after
// (Libraries::cups).
#pragma once
#include <cups/cups.h>
#include <dlfcn.h>

#include <memory>
#include <type_traits>

#include "port/destination.h"

namespace kopran::port {

struct CupsLibrary {
  void* handle = nullptr;
  decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
  decltype(&::cupsEncryption) cupsEncryption = nullptr;
  decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsLastError) cupsLastError = nullptr;
  decltype(&::cupsGetOption) cupsGetOption = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::cupsCreateJob) cupsCreateJob = nullptr;
  decltype(&::cupsStartDocument) cupsStartDocument = nullptr;
  decltype(&::cupsCancelJob2) cupsCancelJob2 = nullptr;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
  decltype(&::httpError) httpError = nullptr;
  decltype(&::cupsFinishDocument) cupsFinishDocument = nullptr;
  // The IPP calls of ipp:// destinations, which talk to the printer itself.
  decltype(&::httpSeparateURI) httpSeparateURI = nullptr;
  decltype(&::cupsUser) cupsUser = nullptr;
  decltype(&::ippNewRequest) ippNewRequest = nullptr;
  decltype(&::ippAddString) ippAddString = nullptr;
  decltype(&::ippAddStrings) ippAddStrings = nullptr;
  decltype(&::ippAddInteger) ippAddInteger = nullptr;
  decltype(&::ippAddBoolean) ippAddBoolean = nullptr;
  decltype(&::ippDelete) ippDelete = nullptr;
  decltype(&::ippFindAttribute) ippFindAttribute = nullptr;
  decltype(&::ippGetCount) ippGetCount = nullptr;
  decltype(&::ippGetString) ippGetString = nullptr;
  decltype(&::ippGetInteger) ippGetInteger = nullptr;
  decltype(&::ippGetBoolean) ippGetBoolean = nullptr;
  decltype(&::ippContainsString) ippContainsString = nullptr;
  decltype(&::ippContainsInteger) ippContainsInteger = nullptr;
  decltype(&::ippGetStatusCode) ippGetStatusCode = nullptr;
  decltype(&::cupsDoRequest) cupsDoRequest = nullptr;
  decltype(&::cupsSendRequest) cupsSendRequest = nullptr;
  decltype(&::cupsGetResponse) cupsGetResponse = nullptr;

  // Binds every function above; false (and no handle) when the library or
  // one of them is missing.
  bool Load() {
    void* h = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    bool complete = true;
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
      complete = complete && fn != nullptr;
    };
    bind(cupsLastErrorString, "cupsLastErrorString");
    bind(httpClose, "httpClose");
    bind(httpConnect2, "httpConnect2");
    bind(cupsServer, "cupsServer");
    bind(ippPort, "ippPort");
    bind(cupsEncryption, "cupsEncryption");
    bind(httpSetTimeout, "httpSetTimeout");
    bind(cupsGetNamedDest, "cupsGetNamedDest");
    bind(cupsLastError, "cupsLastError");
    bind(cupsGetOption, "cupsGetOption");
    bind(cupsFreeDests, "cupsFreeDests");
    bind(cupsCreateJob, "cupsCreateJob");
    bind(cupsStartDocument, "cupsStartDocument");
    bind(cupsCancelJob2, "cupsCancelJob2");
    bind(cupsWriteRequestData, "cupsWriteRequestData");
    bind(httpError, "httpError");
    bind(cupsFinishDocument, "cupsFinishDocument");
    bind(httpSeparateURI, "httpSeparateURI");
    bind(cupsUser, "cupsUser");
    bind(ippNewRequest, "ippNewRequest");
    bind(ippAddString, "ippAddString");
    bind(ippAddStrings, "ippAddStrings");
    bind(ippAddInteger, "ippAddInteger");
    bind(ippAddBoolean, "ippAddBoolean");
    bind(ippDelete, "ippDelete");
    bind(ippFindAttribute, "ippFindAttribute");
    bind(ippGetCount, "ippGetCount");
    bind(ippGetString, "ippGetString");
    bind(ippGetInteger, "ippGetInteger");
    bind(ippGetBoolean, "ippGetBoolean");
    bind(ippContainsString, "ippContainsString");
    bind(ippContainsInteger, "ippContainsInteger");
    bind(ippGetStatusCode, "ippGetStatusCode");
    bind(cupsDoRequest, "cupsDoRequest");
    bind(cupsSendRequest, "cupsSendRequest");
    bind(cupsGetResponse, "cupsGetResponse");
    if (!complete) {
      dlclose(h);
      return false;
    }
    handle = h;
    return true;
  }
};

// The port's libcups, opened on the first call; nullptr when it is not
// installed (asked once per port).
inline const CupsLibrary* Cups(Libraries& libraries) {
  if (!libraries.cups) {
    auto cups = std::make_shared<CupsLibrary>();
    cups->Load();
    libraries.cups = std::move(cups);
  }
  return libraries.cups->handle ? libraries.cups.get() : nullptr;
}

}  // namespace kopran::port
