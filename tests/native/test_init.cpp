// Registration: the table handed to the host and the two host calls, in order.
// The test stands in for the R host by defining the two functions it calls.

#include <gtest/gtest.h>

#include <R_ext/Rdynload.h>

#include <string>
#include <vector>

#include "tarvik.h"

// Calls the library's R_init_Tarvik directly, with both host functions defined here writing what
// they receive into the shared `host` log, which the test reads afterwards. Registration must come
// first, because the second call checks its handle against the one the first stored.
extern "C" void R_init_Tarvik(DllInfo *dll);

namespace {

struct HostLog {
  std::vector<std::string> calls;
  DllInfo *dll = nullptr;
  // Only the pointer is kept, and its entries are read after R_init_Tarvik returns, so the table
  // must outlive that call.
  const R_CMethodDef *c_table = nullptr;
  bool other_tables_null = false;
  // Starts as the opposite of the expected FALSE, so a call that never comes fails the test.
  Rboolean dynamic = TRUE;
};
HostLog host;

}  // namespace

extern "C" int R_registerRoutines(DllInfo *info, const R_CMethodDef *const c,
                                  const R_CallMethodDef *const call,
                                  const R_FortranMethodDef *const fortran,
                                  const R_ExternalMethodDef *const external) {
  host.calls.push_back("R_registerRoutines");
  host.dll = info;
  host.c_table = c;
  host.other_tables_null = call == nullptr && fortran == nullptr && external == nullptr;
  return 1;
}

extern "C" Rboolean R_useDynamicSymbols(DllInfo *info, Rboolean value) {
  host.calls.push_back("R_useDynamicSymbols");
  EXPECT_EQ(info, host.dll);
  host.dynamic = value;
  return TRUE;
}

namespace {

TEST(Registration, RegistersVRTAloneAndTurnsOffDynamicLookup) {
  host = HostLog();
  DllInfo *handle = reinterpret_cast<DllInfo *>(&host);  // opaque to the library
  R_init_Tarvik(handle);

  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"R_registerRoutines", "R_useDynamicSymbols"}));
  EXPECT_EQ(host.dll, handle);
  EXPECT_TRUE(host.other_tables_null);
  EXPECT_EQ(host.dynamic, FALSE);

  // Fatal, since the lines below dereference the table.
  ASSERT_NE(host.c_table, nullptr);
  const R_CMethodDef &vrt = host.c_table[0];
  EXPECT_STREQ(vrt.name, "VRT");
  EXPECT_EQ(vrt.fun, reinterpret_cast<DL_FUNC>(&VRT));
  EXPECT_EQ(vrt.numArgs, 14);
  EXPECT_EQ(vrt.types, nullptr);
  // R finds the table's length by scanning for a null name, so this entry must directly follow
  // VRT.
  const R_CMethodDef &end = host.c_table[1];
  EXPECT_EQ(end.name, nullptr);
  EXPECT_EQ(end.fun, nullptr);
  EXPECT_EQ(end.numArgs, 0);
  EXPECT_EQ(end.types, nullptr);
}

}  // namespace
