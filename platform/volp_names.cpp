// Interned names, aliases and the loose name comparison.
#include "platform/volp_input.h"
#include "platform/volp_log.h"

#include <cctype>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::mutex intern_lock;
std::set<std::string>& interned()
{
    // Never destroyed: pointers into it are handed out for the whole run,
    // and other objects' destructors may still read them at exit.
    static auto* s = new std::set<std::string>;
    return *s;
}

std::mutex alias_lock;
// Newest first: new pairs go to the front, resolution takes the first match.
std::vector<std::pair<const char*, const char*>>& aliases()
{
    static auto* a = new std::vector<std::pair<const char*, const char*>>;
    return *a;
}

int fold(unsigned char c)
{
    if (c == '_' || isspace(c))
        return ' ';
    return tolower(c);
}

} // namespace

const char* volp_intern(const char* text)
{
    if (!text)
        return nullptr;
    std::lock_guard<std::mutex> guard(intern_lock);
    return interned().emplace(text).first->c_str();
}

int volp_names_equal_loose(const char* a, const char* b)
{
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    while (*p && *q) {
        if (fold(*p) != fold(*q))
            return 0;
        p++;
        q++;
    }
    return *p == 0 && *q == 0;
}

namespace {

const char* alias_target(const char* name)
{
    std::lock_guard<std::mutex> guard(alias_lock);
    for (const auto& a : aliases())
        if (std::string_view(a.first) == name)
            return a.second;
    return nullptr;
}

} // namespace

const char* volp_alias_resolve(const char* name)
{
    if (!name)
        return name;
    const char* t = alias_target(name);
    return t ? t : name;
}

void volp_alias_add(const char* name, const char* target)
{
    if (!name || !target)
        return;
    if (alias_target(name)) {
        volp_log("Second alias for '%s' ('%s') ignored\n", name, target);
        return;
    }
    const char* n = volp_intern(name);
    const char* t = volp_intern(target);
    std::lock_guard<std::mutex> guard(alias_lock);
    try {
        auto& list = aliases();
        list.insert(list.begin(), {n, t});
    } catch (const std::bad_alloc&) {
        volp_log("Can't alias %s to %s -- out of memory\n", name, target);
    }
}
