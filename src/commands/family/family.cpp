/*
 * Turns each parsed family subcommand into one registry request. show reads the family, add-child
 * and remove-child post to or delete from the children collection, and anchor puts the new anchor.
 * Every request but show carries the child in a JSON body under "child". req::call sends the
 * request and handles its reply.
 */
#include "commands/family/family.hpp"

#include "commands/request.hpp"
#include "util/overloaded.hpp"

namespace commands::family {

namespace {

using req::Method;

// add-child and remove-child share this route and differ only in method.
std::string children(const std::string& reference) {
  return req::path("/api/pages/{}/family/children", {req::Ref{reference}});
}

req::Body child_body(const std::string& child) {
  return req::Body().set("child", child);
}

}  // namespace

void run(const client::RezoClient& client, const FamilyCommand& cmd) {
  std::visit(util::overloaded{
                 [&](const Show& a) {
                   req::call(client, {Method::Get, req::path("/api/pages/{}/family", {req::Ref{a.reference}})});
                 },
                 [&](const AddChild& a) {
                   req::call(client, {Method::Post, children(a.reference), child_body(a.child)});
                 },
                 [&](const RemoveChild& a) {
                   req::call(client, {Method::Delete, children(a.reference), child_body(a.child)});
                 },
                 [&](const Anchor& a) {
                   req::call(client, {Method::Put, req::path("/api/pages/{}/family/anchor", {req::Ref{a.reference}}),
                                      child_body(a.child)});
                 },
             },
             cmd.sub);
}

}  // namespace commands::family
