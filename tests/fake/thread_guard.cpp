// ThreadSanitizer runs only the unit-test files whose tests start threads (tests/CMakeLists.txt,
// THREAD_TEST_SOURCES): a race needs a second thread, and the other files would only lengthen the
// test command. This guard keeps that list true. It counts every thread the process starts, by
// standing in for pthread_create (the executable's definition comes before the C library's), and
// fails any test that started one from a file the list does not name.
//
// Only in the build without sanitizers: their runtimes stand in for pthread_create themselves.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

std::atomic<unsigned long>& threads_started() {
  static std::atomic<unsigned long> count{0};
  return count;
}

bool runs_under_thread_sanitizer(std::string_view path) {
  const std::string_view file = path.substr(path.find_last_of('/') + 1);
  std::string_view listed = TESSARY_THREAD_TEST_FILES;
  while (!listed.empty()) {
    const auto end = listed.find(',');
    if (listed.substr(0, end) == file) return true;
    listed = end == std::string_view::npos ? std::string_view{} : listed.substr(end + 1);
  }
  return false;
}

class ThreadGuard : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { at_start_ = threads_started().load(); }
  void OnTestEnd(const testing::TestInfo& test) override {
    const unsigned long started = threads_started().load() - at_start_;
    if (started == 0 || runs_under_thread_sanitizer(test.file())) return;
    ADD_FAILURE_AT(test.file(), test.line())
        << "this test started " << started << " thread(s), but its file is not in THREAD_TEST_SOURCES "
        << "(tests/CMakeLists.txt), so ThreadSanitizer never runs it";
  }
  unsigned long at_start_ = 0;
};

// gtest takes the listener over and deletes it at exit.
const bool kInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<ThreadGuard>().release());
  return true;
}();

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  threads_started().fetch_add(1);
  return real(thread, attributes, start, argument);
}

#endif
