// What the commands that read a drive (read, audit) share: the volume's
// source as given, the dates they tell.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/session.h"

// The source of the volume: a drive "X:" or a path (path mode), as the
// Update screen takes them; false with a message.
bool TakeVolumeSource(Session& s, const std::string& given, std::string& source);
// A time as the date it was in local time (YYYY-MM-DD).
std::string DateText(int64_t t);
// A volume's name without its colon.
std::string_view WithoutColon(std::string_view name);
