// A temporary host folder for one test, removed with everything in it.
#pragma once
#include "files/test_files.h"

namespace vm_files_test {

// Named so that a folder left behind by a crashed test tells whose it is.
class TempFolder : public test_files::TempFolder {
 public:
  TempFolder() : test_files::TempFolder("vmfiles") {}
};

}  // namespace vm_files_test
