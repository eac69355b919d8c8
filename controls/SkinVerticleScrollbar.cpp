/*
 * Constructor and destructor only; every field starts from its in-class initialiser.
 */
#include "controls/SkinVerticleScrollbar.h"

CSkinVerticleScrollbar::CSkinVerticleScrollbar() = default;
CSkinVerticleScrollbar::~CSkinVerticleScrollbar() = default;
