#pragma once
// One call of window.__tessaryBridge.invoke(command, args), as the backend hands it to the core.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace tessary::platform {

// Answers a page's promise. Exactly one of the two is called, once, from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(nlohmann::json value) = 0;
  virtual void reject(std::string message) = 0;
};

struct Invocation {
  std::string command;
  nlohmann::json args;       // the object the page passed
  std::string window_label;  // the window that hosts the calling document
  std::string page_url;      // the calling document's own URL (a frame is judged as itself)
  std::shared_ptr<Responder> responder;
};

}  // namespace tessary::platform
