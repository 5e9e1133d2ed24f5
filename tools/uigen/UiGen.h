#pragma once
// Writers of the UI's data files, shared by the tests and the fuzz seeds.
#include <string>

namespace kyv::uigen {}
