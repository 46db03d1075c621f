/*
 * Finds the folder of the program or library that holds a given address, and joins a folder with a
 * relative path and the default grid's name. Windows asks for the module's file name, WebAssembly
 * has none to give, and other systems ask the dynamic linker, with /proc/self/exe as the fallback.
 * An empty string means failure in both steps, so ModuleFolder's result can go into
 * InstalledGridPath untested.
 */
#include "io/InstalledGrid.hpp"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#endif

namespace geoidcalc::detail {

namespace {

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
std::string Executable()
{
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path silently, so a full buffer counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) {
        return {};
    }
    path.resize(static_cast<std::size_t>(n));
    return path;
}
#endif

}  // namespace

std::string ModuleFolder(const void* anchor)
{
    std::filesystem::path module;
#ifdef _WIN32
    HMODULE handle = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(anchor), &handle)) {
        return {};
    }
    std::wstring name(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(handle, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0 || n >= name.size()) {
        return {};
    }
    name.resize(n);
    module = std::filesystem::path(name);
#elif defined(__EMSCRIPTEN__)
    static_cast<void>(anchor);  // WebAssembly: no file of its own to be found beside
    return {};
#else
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map != nullptr &&
        map->l_name != nullptr && map->l_name[0] != '\0') {
        module = map->l_name;  // a shared library
    } else {
        module = Executable();  // the program itself (a static one too)
    }
    if (module.empty()) {
        return {};
    }
    std::error_code ec;
    // Follows symbolic links, so a program started through a link gives its real folder; on error
    // the unresolved path stays.
    const std::filesystem::path real = std::filesystem::canonical(module, ec);
    if (!ec) {
        module = real;
    }
#endif
    return module.parent_path().string();
}

std::string InstalledGridPath(const std::string& moduleFolder, const char* relative)
{
    if (moduleFolder.empty()) {
        return {};
    }
    // "/opt/x/bin" with "../share" gives "/opt/x/share/egm96-15.bin"; the disk is not consulted.
    return (std::filesystem::path(moduleFolder) / relative / DefaultGridFileName).lexically_normal().string();
}

}  // namespace geoidcalc::detail
