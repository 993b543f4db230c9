#pragma once
// Folders the system presents as one document or bundle. A walk that meets one
// inside a folder counts it as a single folder and does not enter it.
#include <string_view>

namespace Packages {

// Whether a folder with this name is a package (decided by its extension,
// compared without regard to ASCII case).
bool isPackageName(std::string_view name);

// Whether a package with this name is a document the user keeps (a library,
// a virtual machine, a project, a book), not a bundle of code.
bool isDocumentBundleName(std::string_view name);

}  // namespace Packages
