// Registration with the R host: VRT is the one routine callable by name.

#include <R_ext/Rdynload.h>

#include "tarvik.h"

namespace {

const R_CMethodDef c_methods[] = {
    {"VRT", reinterpret_cast<DL_FUNC>(&VRT), 14, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

extern "C" TARVIK_EXPORT void R_init_Tarvik(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
