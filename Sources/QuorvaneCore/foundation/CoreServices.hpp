#pragma once

// The stores and services the core's verbs are composed of, declared for the headers that
// hold them by pointer without needing their definitions.
namespace quorvane {

class MetadataStore;
class SecretVault;
class ReceiptPersisting;
class AuditPersisting;
class OwnerAuthenticating;
class OwnerAuthentication;

}  // namespace quorvane
