/*
 * Defines the parameter record's destructor out of line, in this one place.
 */
#include "plugin/processor/SolvaranParams.h"

SolvaranParams::~SolvaranParams() = default;
