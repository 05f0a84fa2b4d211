#pragma once
// RAII for GLib-owned memory and GObject references.
#include <memory>

#include <glib-object.h>

namespace tessary::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { if (object) g_object_unref(object); }
};
template <class T>
using g_object_ptr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference (for objects the caller does not own).
template <class T>
g_object_ptr<T> ref(T* object) {
  return g_object_ptr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using g_chars = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* error) const { if (error) g_error_free(error); }
};
using g_error_ptr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { if (bytes) g_bytes_unref(bytes); }
};
using g_bytes_ptr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace tessary::gtk
