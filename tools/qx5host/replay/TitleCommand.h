// A command the plug-in sent to the host's XML executor, taken apart: the transport
// command's two title documents and what the summary shows of them.
#pragma once

#include <string>

namespace qx5host {

struct TTitleCommand {
  std::string Request;     // the bytes as received
  bool Transport = false;  // a QX5Query holding an XmlTransport command
  std::string SendTitle;   // the situation document's text, empty when none
  std::string ItvTitle;    // the ITV document's text, empty when none
  // Summary of the situation document: its root ("-" when empty, "?" when not XML).
  std::string SendRoot = "-";
  bool HasTable = false, HasSum = false;
  std::string Table, Sum;
  int Lines = 0;           // CheckLine elements
  std::string ItvRoot = "-";
  std::string ItvGuid;     // the ITV document's guid attribute
  std::string Problem;     // what is wrong with the command, empty when nothing
};

TTitleCommand ParseTitleCommand(const std::string& request);

// The document's text without its XML declaration line, with LF line ends.
std::string TitleBody(const std::string& title);

}  // namespace qx5host
