// Placeholder until the drive table lands.
#include "platform/config.h"
bool ApplyConfiguration(Kivol&, const std::vector<std::string>&, std::string&) { return true; }
