// Loads the plug-in library the way a translation server does: by path with
// dlopen, each entry point looked up by name.
#ifndef DETOKEN_TESTS_HOST_PLUGIN_API_H_
#define DETOKEN_TESTS_HOST_PLUGIN_API_H_

#include <dlfcn.h>

#include <string>

namespace detoken_host {

class PluginApi {
 public:
  using InitFn = void* (*)(const char*);
  using DoJobFn = char* (*)(void*, const char*, const char*, int, int, const char*);
  using ReloadFn = int (*)(void*);
  using DestroyFn = void (*)(void*);

  PluginApi() = default;
  PluginApi(const PluginApi&) = delete;
  PluginApi& operator=(const PluginApi&) = delete;
  ~PluginApi() {
    if (library_ != nullptr) ::dlclose(library_);
  }

  // Opens the library and finds every symbol; false with error() otherwise.
  bool Load(const std::string& path, int flags = RTLD_NOW | RTLD_LOCAL) {
    library_ = ::dlopen(path.c_str(), flags);
    if (library_ == nullptr) return Failed();
    return Find("__init", init) && Find("__do_job", do_job) &&
           Find("__reload", reload) && Find("__destroy", destroy) &&
           Find("LIB_INFO", lib_info);
  }
  const std::string& error() const { return error_; }

  InitFn init = nullptr;
  DoJobFn do_job = nullptr;
  ReloadFn reload = nullptr;
  DestroyFn destroy = nullptr;
  // LIB_INFO is a pointer variable: the symbol is its address.
  const char* const* lib_info = nullptr;

 private:
  bool Failed() {
    const char* message = ::dlerror();
    error_ = message != nullptr ? message : "unknown dlopen error";
    return false;
  }
  template <typename T>
  bool Find(const char* name, T& target) {
    void* symbol = ::dlsym(library_, name);
    if (symbol == nullptr) return Failed();
    target = reinterpret_cast<T>(symbol);
    return true;
  }

  void* library_ = nullptr;
  std::string error_;
};

}  // namespace detoken_host

#endif  // DETOKEN_TESTS_HOST_PLUGIN_API_H_
