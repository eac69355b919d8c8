#pragma once
#include "engine/Own.h"
#include "carver/Thread.h"
#include "tests/Helper.h"
#include "res/resource.h"
