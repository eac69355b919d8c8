#pragma once
#include "disk/low/Decode.h"
#include "disk/high/Tool.h"
#include "disk/Loose.h"
