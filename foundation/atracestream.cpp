/*
 * Gathers each trace statement in a temporary line, which hands its text to the stream when it is
 * destroyed; the mutex guards the file pointer, null while the stream is closed.
 */
#include "foundation/atracestream.h"

#include <fstream>

ATraceStream debug_file;

ATraceLine::ATraceLine(ATraceLine &&other) noexcept : stream_(other.stream_), buffer_(std::move(other.buffer_))
{
  // The moved-from line is still destroyed later; a null stream_ keeps it from writing.
  other.stream_ = nullptr;
}

ATraceLine::~ATraceLine()
{
  if (stream_ && buffer_) stream_->write(buffer_->view());
}

ATraceLine &ATraceLine::operator<<(std::ostream &(*manipulator)(std::ostream &))
{
  if (stream_) manipulator(*buffer_);
  return *this;
}

ATraceStream::~ATraceStream() { close(); }

void ATraceStream::open(const std::string &path)
{
  std::lock_guard lock(mutex_);
  file_ = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file_->is_open()) file_.reset();
}

void ATraceStream::close()
{
  std::lock_guard lock(mutex_);
  file_.reset();
}

bool ATraceStream::is_open() const
{
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

ATraceLine ATraceStream::operator<<(std::ostream &(*manipulator)(std::ostream &))
{
  // is_open() has released the mutex again by the time the line is written, so write() tests file_
  // once more.
  ATraceLine line(is_open() ? this : nullptr);
  line << manipulator;
  return line;
}

void ATraceStream::write(std::string_view text)
{
  std::lock_guard lock(mutex_);
  if (!file_ || text.empty()) return;
  file_->write(text.data(), static_cast<std::streamsize>(text.size()));
  file_->flush();
}
