/*
 * Defines the parameter record's destructor out of line, with default behaviour.
 */
#include "SolvaranParams.h"

SolvaranParams::~SolvaranParams() = default;
