#pragma once

#include <string>

#include "crovin/result.h"

namespace crovin {

// The one temporary speech-audio file of this run: "crovin_asr_<process id>.mp3" in the user's
// private temporary folder (see private_temp_folder).
Result<std::string> tempAudioPath();

// extract_audio: writes the video's sound as a 16 kHz mono MP3 to the temporary audio path and
// returns that path.
Result<std::string> extract_audio(const std::string& path);

// read_and_delete_temp_audio: only for the temporary audio path of this run; returns the file's
// bytes in Base64 and deletes it.
Result<std::string> read_and_delete_temp_audio(const std::string& path);

// RFC 4648 Base64, standard alphabet, padded, no line breaks.
std::string base64Encode(const std::string& bytes);

}  // namespace crovin
