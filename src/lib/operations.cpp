/*
 * Files each operation in one of two maps by how it is reached, and runs a call by exact lookup in
 * the matching map. An unknown direct name is answered here; an unknown command is left for the
 * caller to answer.
 */
#include "lib/operations.h"

#include <algorithm>
#include <exception>

namespace kavro {

Reply detail::unexpected_failure(const std::string& operation, const std::exception_ptr& failure) {
  // Rethrowing is the way to get at the exception's type, and so its message.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return Reply::failure(operation + " failed unexpectedly: " + e.what());
  } catch (...) {
    return Reply::failure(operation + " failed unexpectedly");
  }
}

void OperationTable::add(Operation op) {
  auto& rows = op.reached == Reached::kByName ? by_name_ : by_invoke_;
  // Copied first, since `op` is moved from in the call that uses the key.
  const std::string name = op.name;
  // Adding a name again replaces its row in that map only.
  rows.insert_or_assign(name, std::move(op));
}

void OperationTable::call(const std::string& operation, const nlohmann::json& args, Responder respond) const {
  auto row = by_name_.find(operation);
  if (row == by_name_.end()) return respond(Reply::failure("operation not permitted: " + operation));
  // The pool is dereferenced even for kOnCaller rows, so it must not be null.
  row->second.call(args, std::move(respond), *pool_);
}

bool OperationTable::call_command(const std::string& command, const nlohmann::json& args, Responder respond) const {
  auto row = by_invoke_.find(command);
  if (row == by_invoke_.end()) return false;
  row->second.call(args, std::move(respond), *pool_);
  return true;
}

std::vector<OperationTable::Listed> OperationTable::listing() const {
  std::vector<Listed> rows;
  for (const auto* table : {&by_name_, &by_invoke_}) {
    for (const auto& [name, op] : *table) rows.push_back({name, op.reached, op.runs});
  }
  // Each map is sorted, but their concatenation is not.
  std::sort(rows.begin(), rows.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return rows;
}

}  // namespace kavro
