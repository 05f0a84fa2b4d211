#pragma once
// One call of window.__tessaryBridge.invoke(command, args), as the backend hands it to the core.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace tessary::platform {

// Answers a page's promise. Exactly one of the two is called, once, from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(nlohmann::json value) = 0;
  virtual void reject(std::string message) = 0;
};

// The arguments once decoded, or the text of why they cannot be (too large, not valid text).
using DecodedArguments = Result<nlohmann::json>;
using ArgumentsReady = std::function<void(DecodedArguments)>;

struct Invocation {
  std::string command;
  nlohmann::json args;       // the object the page passed (see decode_args)
  std::string window_label;  // the window that hosts the calling document
  std::string page_url;      // the calling document's own URL (a frame is judged as itself)
  // The calling document's origin as the document itself has it: "null" when it is opaque (a
  // sandboxed frame without allow-same-origin, a data: document), whatever its URL says.
  std::string page_origin;
  bool top_level = false;    // the document is its window's top-level document, not a frame
  std::shared_ptr<Responder> responder;
  // Set by a backend that decodes the arguments only once the call has been allowed, so a
  // refused page never costs a decode. Called at most once, on the UI thread; it calls its
  // argument on the UI thread with the arguments (large ones are decoded off the UI thread).
  // Unset: `args` is already decoded.
  std::function<void(ArgumentsReady)> decode_args;
};

}  // namespace tessary::platform
