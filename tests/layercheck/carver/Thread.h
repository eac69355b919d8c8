#pragma once
#include "engine/Scan.h"
#include "platform/Device.h"
