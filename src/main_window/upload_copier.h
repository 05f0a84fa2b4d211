#pragma once
// The main window's upload body copier, a document-start script: XMLHttpRequest.send and fetch
// copy a Blob, File or FormData body into memory before the request starts, so an upload from a
// file picker or a drag reaches the server whole (WebKit's network process cannot read a file the
// sandbox keeps from it). A function expression invoked at once: it leaves no global name behind.
#include <string>

namespace tessary::main_window {

const std::string& upload_body_copier();

}  // namespace tessary::main_window
