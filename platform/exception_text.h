#pragma once
// The words for an exception caught where work crosses from one thread to
// another, or where one item's work ends and the next one's begins: what the
// item, the scan or the window says failed.
#include <exception>
#include <string>

namespace ExceptionText {

// "out of memory" for an allocation that failed, the message of any other
// standard exception, "an unexpected error" for anything else thrown.
std::string of(const std::exception_ptr& exception);

}  // namespace ExceptionText
