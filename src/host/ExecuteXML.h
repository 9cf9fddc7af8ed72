// ExecuteXML: an XML command handed to the host's XML executor in the host's query
// envelope, on whatever thread asks (the sender thread, in practice), with what became of
// it told apart: not sent at all, not delivered (the host raised before its executor's
// call returned), or carried out.
#pragma once

#include <exception>
#include <string>

namespace zqn {

struct TExecuteResult {
  // False when there is no callback or the host offers no XML executor: nothing was sent
  // and nothing failed.
  bool Executed = false;
  // True once the executor's call has returned: the command is on the other side and must
  // not be offered again, whatever fails after it.
  bool Delivered = false;
  std::string Answer;  // the host's answer (UTF-8), empty when it gave none
  // Empty when all went well. Otherwise what failed, as a sentence for the error report:
  // why the command was not delivered, or, when Delivered, what raised after the
  // executor's call returned (reading the answer's length, giving the answer back,
  // releasing the executor or the callback).
  std::string Failure;
  std::exception_ptr Raised;  // the first exception behind Failure
};

// Raises nothing the host's code raises: every such failure is in the result. The answer
// string is given back exactly once whenever the executor's call has returned; a host
// that raised inside that call keeps it (its state is unknown). Raises only for failures
// of the library's own (no memory for the request).
TExecuteResult ExecuteXMLCommand(const std::string& Cmd);

}  // namespace zqn
