#pragma once
// RAII for GLib-owned memory, GObject references and main-loop sources.
#include <memory>
#include <utility>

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

// A main-loop source (a timeout) by its id, removed when its owner goes, so that it never runs
// with what it points at gone. A source that ends itself calls `ended` from its callback.
class g_source {
 public:
  g_source() = default;
  ~g_source() { reset(); }
  g_source(const g_source&) = delete;
  g_source& operator=(const g_source&) = delete;

  // Removes the source held, if any, and holds `id` instead.
  void reset(guint id = 0) {
    if (id_ != 0) g_source_remove(id_);
    id_ = id;
  }
  // The source is returning G_SOURCE_REMOVE: GLib removes it, not this.
  void ended() { id_ = 0; }
  bool held() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

}  // namespace tessary::gtk
