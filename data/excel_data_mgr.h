#pragma once

#include "startup/singleton.h"

namespace nf {

// The framework's store of configuration tables.
class ExcelDataMgr : public Singleton<ExcelDataMgr> {
 public:
  void Init() {}
};

}  // namespace nf
