#pragma once
#include "resources.h"

namespace qc::embedded {
extern const ResourceTable ui;        // the interface's production build
extern const ResourceTable scripts;   // the scripts injected into every page
extern const ResourceTable selftest;  // the self-test page, served only with --selftest
extern const ResourceTable icons;     // the window icons
}  // namespace qc::embedded
