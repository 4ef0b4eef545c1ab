#pragma once

// ATraceStream: the trace stream of the whole suite (the global debug_file).
//
// Components write lines with the stream operators and end them with
// std::endl:
//     debug_file << "AProfileObject::readProfile() - begin" << std::endl;
// Everything written in one statement is collected and then written and
// flushed under one lock, so lines from several threads never mix. While the
// stream is not open every write is dropped.

#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

class ATraceStream;

// One statement's worth of output; written out when the statement ends.
class ATraceLine {
public:
  explicit ATraceLine(ATraceStream *stream)
      : stream_(stream), buffer_(stream ? std::make_unique<std::ostringstream>() : nullptr)
  {
  }
  ATraceLine(ATraceLine &&other) noexcept;
  ATraceLine(const ATraceLine &) = delete;
  ATraceLine &operator=(const ATraceLine &) = delete;
  ~ATraceLine();

  template <typename T> ATraceLine &operator<<(const T &value)
  {
    if (stream_) *buffer_ << value;
    return *this;
  }
  ATraceLine &operator<<(std::ostream &(*manipulator)(std::ostream &));

private:
  ATraceStream *stream_;  // null when the stream is closed: nothing is kept
  std::unique_ptr<std::ostringstream> buffer_;  // made only for an open stream
};

class ATraceStream {
public:
  ATraceStream() = default;
  ATraceStream(const ATraceStream &) = delete;
  ATraceStream &operator=(const ATraceStream &) = delete;
  ~ATraceStream();

  // Opens (truncating) the file; an open stream is closed first.
  void open(const std::string &path);
  void close();
  bool is_open() const;

  template <typename T> ATraceLine operator<<(const T &value)
  {
    ATraceLine line(is_open() ? this : nullptr);
    line << value;
    return line;
  }
  ATraceLine operator<<(std::ostream &(*manipulator)(std::ostream &));

  // Writes the text as it stands and flushes, under the stream's lock.
  void write(std::string_view text);

private:
  mutable std::mutex mutex_;
  std::unique_ptr<std::ofstream> file_;
};

extern ATraceStream debug_file;
