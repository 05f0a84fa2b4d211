#include "main_window/upload_copier.h"

#include <string_view>

namespace tessary::main_window {
namespace {

// The copy of a FormData keeps every entry in order under its key; a file keeps its name and
// type. An XMLHttpRequest whose copy fails is sent with the page's own body; a fetch rejects.
constexpr std::string_view kUploadBodyCopier = R"JS((() => {
  const toMemory = async (blob) => new Blob([await blob.arrayBuffer()], { type: blob.type });
  const inMemory = async (body) => {
    if (body instanceof Blob) return toMemory(body);
    if (body instanceof FormData) {
      const copy = new FormData();
      for (const [key, value] of body.entries()) {
        if (value instanceof File) copy.append(key, await toMemory(value), value.name);
        else copy.append(key, value);
      }
      return copy;
    }
    return body;
  };
  const needsCopy = (body) => body instanceof Blob || body instanceof FormData;

  const nativeSend = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.send = function (body) {
    if (!needsCopy(body)) return nativeSend.call(this, body);
    inMemory(body).then((copy) => nativeSend.call(this, copy), () => nativeSend.call(this, body));
  };

  const nativeFetch = window.fetch;
  window.fetch = async function (input, init) {
    if (init && needsCopy(init.body)) init = Object.assign({}, init, { body: await inMemory(init.body) });
    return nativeFetch.call(this, input, init);
  };
})();)JS";

}  // namespace

const std::string& upload_body_copier() {
  static const std::string script(kUploadBodyCopier);
  return script;
}

}  // namespace tessary::main_window
