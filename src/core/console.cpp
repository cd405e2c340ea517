#include "core/console.hpp"

#include <cstdarg>
#include <cstdio>

namespace zavro {

bool console_quiet = false;

int print_out(const char* format, ...) {
    if (console_quiet) return 0;
    std::va_list values;
    va_start(values, format);
    int written = std::vprintf(format, values);
    va_end(values);
    return written;
}

std::string format_text(const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    std::va_list again;
    va_copy(again, values);
    const int length = std::vsnprintf(nullptr, 0, format, values);
    va_end(values);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

}  // namespace zavro
