// Loads the built module afresh with dlopen, in the state it has right after
// loading, and unloads it again. Test executables that use this fixture do
// not link the module, so nothing else keeps it loaded.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvel.h"

namespace quorvel_test {

class FreshModule {
public:
    FreshModule() : handle_(dlopen(QUORVEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr)
            throw std::runtime_error(std::string("cannot load the module: ") + dlerror());
        init_list_ = get<decltype(&::init_list)>("init_list");
        head_insert = get<decltype(&::head_insert)>("head_insert");
        free_list = get<decltype(&::free_list)>("free_list");
        find_list = get<decltype(&::find_list)>("find_list");
        n_common = get<decltype(&::n_common)>("n_common");
    }
    ~FreshModule() { unload(); }
    FreshModule(const FreshModule &) = delete;
    FreshModule &operator=(const FreshModule &) = delete;

    // Unloading leaves the sentinel allocated, by design; it is kept
    // reachable here so that leak checkers do not report it.
    void unload()
    {
        if (handle_ == nullptr)
            return;
        if (list_node *sentinel = sentinel_.load())
            sentinels_of_unloaded_modules().push_back(sentinel);
        dlclose(handle_);
        handle_ = nullptr;
    }

    // The module's init_list; safe to call from several threads at once.
    list_node *init_list()
    {
        list_node *sentinel = init_list_();
        if (sentinel != nullptr)
            sentinel_.store(sentinel);
        return sentinel;
    }

    static bool is_loaded()
    {
        void *handle = dlopen(QUORVEL_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr)
            dlclose(handle);
        return handle != nullptr;
    }

    template <class Function> Function get(const char *name) const
    {
        void *symbol = dlsym(handle_, name);
        if (symbol == nullptr)
            throw std::runtime_error(std::string("missing export ") + name);
        return reinterpret_cast<Function>(symbol);
    }

    decltype(&::head_insert) head_insert;
    decltype(&::free_list) free_list;
    decltype(&::find_list) find_list;
    decltype(&::n_common) n_common;

private:
    static std::vector<list_node *> &sentinels_of_unloaded_modules()
    {
        // Never destroyed, so the nodes stay reachable until the leak check.
        static auto *kept = new std::vector<list_node *>;
        return *kept;
    }

    void *handle_;
    decltype(&::init_list) init_list_;
    std::atomic<list_node *> sentinel_{nullptr};
};

} // namespace quorvel_test
