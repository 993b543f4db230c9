/*
 * Turns a captured exception into words by rethrowing it and matching its type, most specific
 * first.
 */
#include "platform/exception_text.h"

#include <new>

namespace ExceptionText {

std::string of(const std::exception_ptr& exception) {
    // A null pointer carries no exception to rethrow.
    if (!exception) return "an unexpected error";
    try {
        std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unexpected error";
    }
}

}  // namespace ExceptionText
