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

}  // namespace zavro
