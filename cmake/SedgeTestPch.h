// Precompiled for every test program: gtest and the standard headers the
// tests share, parsed once per program instead of once per test source.
#pragma once
#include "cmake/SedgePch.h"
#include <filesystem>
#include <random>
#include <thread>
#include <gtest/gtest.h>
