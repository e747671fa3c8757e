// The JSON layer in one include: parse, typed readers, writers.
#pragma once
#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
