// The JSON layer in one include: parse, typed readers, writers.
#pragma once
#include "base/json/parse.hpp"
#include "base/json/read.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
