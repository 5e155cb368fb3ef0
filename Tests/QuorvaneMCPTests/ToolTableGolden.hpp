#pragma once

#include <string_view>

namespace quorvane::testing {

// The six tools as a host must see them in every tools/list answer, written out in full
// rather than derived from the vocabularies, so a change to any of them shows here.
inline constexpr std::string_view toolTableGolden = R"json([
  {
    "name": "quorvane_status",
    "title": "Discover approved Quorvane bindings",
    "description": "After native approval, return project, environment, binding, approved runtime-source, and bound Worker destination metadata with opaque identifiers, plus the deployed-credential ledger: which credentials Quorvane has delivered into each environment's provider secret stores, under what destination name and deploy target, and when each was delivered and last verified. Ledger rows are value-free — the fingerprint is a digest of the source vault item's identity, never of its value — so an agent can report what is deployed where without being able to read it. To deliver a credential into a store, use quorvane_deliver. Verifying what is deployed and rotating with overlap are owner actions in the Quorvane app and have no tool here. Pass project_id and/or environment_id to narrow the answer to one project or one environment — prefer that; without them the whole inventory is returned. Never returns credentials.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "include_bindings": {
          "type": "boolean"
        },
        "project_id": {
          "type": "string",
          "description": "Narrow the answer to this project."
        },
        "environment_id": {
          "type": "string",
          "description": "Narrow the answer to this environment."
        }
      },
      "additionalProperties": false,
      "required": ["include_bindings"]
    },
    "annotations": {
      "readOnlyHint": true,
      "destructiveHint": false,
      "openWorldHint": false
    }
  },
  {
    "name": "quorvane_execute",
    "title": "Execute an approved provider action",
    "description": "Ask for a fresh approval and OS authentication — on the owner's computer, or on a phone they have paired with it and turned on for approvals — then perform one fixed bound provider operation: a read, or a create, update or delete of a provider resource inside the scope the owner bound. Some requests are never sent to a phone and always need the computer: anything touching a production environment, anything that mints or delivers a credential value, and anything in the admin, billing or production-affecting trust classes. The request carries a binding id, resource identifiers and typed fields only — never a URL, a header or a value. A delete requires the exact resource id and returns a preview unless confirm is true. Credential values are never accepted and never returned. Writing a value into a provider secret store is not an action: ask for it with quorvane_deliver.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "project_id": {
          "type": "string"
        },
        "environment_id": {
          "type": "string"
        },
        "binding_id": {
          "type": "string"
        },
        "operation": {
          "type": "string",
          "enum": [
            "github.rate_limit", "github.list_repositories", "github.actions.secret.list",
            "openai.list_models", "cloudflare.verify_token", "anthropic.list_models",
            "google-gemini.list_models", "vercel.list_projects", "netlify.list_sites",
            "supabase.list_projects", "neon.list_projects", "resend.list_domains",
            "stripe.retrieve_balance", "sentry.list_organizations", "railway.list_projects",
            "render.list_services", "render.list_projects", "clerk.list_domains",
            "posthog.list_organizations", "slack.team_info", "discord.list_guilds",
            "sendgrid.list_scopes", "twilio.list_accounts", "mailgun.list_domains",
            "postmark.get_server", "xai.list_models", "mistral.list_models",
            "deepseek.list_models", "cohere.list_models", "digitalocean.list_projects",
            "apify.list_actors", "gitlab.list_groups", "make.list_organizations",
            "paddle.list_products", "segment.get_workspace", "workos.list_organizations",
            "bitbucket.list_workspaces", "lemon-squeezy.list_stores",
            "planetscale.list_organizations", "glide.list_tables",
            "hostinger-horizons.list_websites", "v0.list_scopes", "doppler.list_projects",
            "aws.get_caller_identity", "azure.get_organization", "google-cloud.list_projects",
            "cloudflare.dns_record.list", "cloudflare.dns_record.create",
            "cloudflare.dns_record.update", "cloudflare.dns_record.delete",
            "cloudflare.worker.script.list", "cloudflare.worker.secret.list",
            "vercel.project.create", "vercel.env.list", "vercel.env.delete",
            "vercel.domain.list", "vercel.domain.add", "vercel.domain.remove"
          ]
        },
        "resource_id": {
          "type": "string",
          "description": "The exact provider-side id. Required by every update and every delete; refused on everything else."
        },
        "fields": {
          "type": "object",
          "description": "Typed fields for a create or an update. Only the keys below exist.",
          "properties": {
            "record_type": {
              "type": "string"
            },
            "name": {
              "type": "string"
            },
            "content": {
              "type": "string"
            },
            "ttl": {
              "type": "string"
            },
            "proxied": {
              "type": "string"
            },
            "priority": {
              "type": "string"
            },
            "comment": {
              "type": "string"
            },
            "target": {
              "type": "string"
            },
            "git_branch": {
              "type": "string"
            },
            "variable_type": {
              "type": "string"
            },
            "framework": {
              "type": "string"
            },
            "domain": {
              "type": "string"
            },
            "redirect": {
              "type": "string"
            }
          },
          "additionalProperties": false
        },
        "confirm": {
          "type": "boolean",
          "description": "Delete only. Without it, the call returns a preview of exactly what would be removed and removes nothing."
        },
        "idempotency_key": {
          "type": "string",
          "description": "8 to 64 characters of A-Z a-z 0-9 _ -, for a create that would otherwise make a second object if retried. Quorvane refuses a second dispatch under the same key; the providers in this slice offer no key of their own."
        }
      },
      "additionalProperties": false,
      "required": ["project_id", "environment_id", "binding_id", "operation"]
    },
    "annotations": {
      "readOnlyHint": false,
      "destructiveHint": true,
      "openWorldHint": true
    }
  },
  {
    "name": "quorvane_provision",
    "title": "Give a project environment a provider capability",
    "description": "Check whether this computer has a verified connection for a provider, then either report the binding that already covers the capability, or ask the owner — in a Quorvane approval on their computer, or on a phone they have paired with it and turned on for approvals — to pick an existing resource or authorize creating a new scoped one. When there is no connection at all, Quorvane may also ask them to connect the provider from their phone; the outcome then says the request is waiting for them on their computer or phone, and the next call with the same provisioning_id reports what they decided. Before proposing creation it checks the cached Resources inventory and reports any existing resource that matches, so an agent can offer to bind one rather than create a second. Returns a structured outcome: bound, connection_required, resource_selection_required, creation_authorization_required, pending, denied, expired, failed, provider_unsupported, capability_unsupported, or request_invalid. Credential values are never returned.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "project_id": {
          "type": "string"
        },
        "environment_id": {
          "type": "string"
        },
        "provider": {
          "type": "string"
        },
        "capability": {
          "type": "string"
        },
        "provisioning_id": {
          "type": "string",
          "description": "Returned by an earlier call that needed the owner. Pass it to learn what they decided."
        }
      },
      "additionalProperties": false,
      "required": ["project_id", "environment_id", "provider", "capability"]
    },
    "annotations": {
      "readOnlyHint": false,
      "destructiveHint": false,
      "openWorldHint": true
    }
  },
  {
    "name": "quorvane_deliver",
    "title": "Deliver a vault value into a provider secret store",
    "description": "Ask the owner, on their computer, to write one vault item's value into a provider secret store the binding is scoped to — a Vercel environment variable, a Cloudflare Worker secret, a GitHub Actions secret. The value is read from the vault on the computer and sent only to the provider; it never travels through this tool. Quorvane checks the destination's entry names before the write and again after it, and records the delivery in the deployed-credential ledger with your name. The source must be a vault item the owner has allowed for this binding. One native approval every time; never covered by a grant, never approved from a phone. Never returns credentials.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "project_id": {
          "type": "string"
        },
        "environment_id": {
          "type": "string"
        },
        "binding_id": {
          "type": "string",
          "description": "A binding scoped to the store's container — the Vercel project, the Worker script, the GitHub repository — that allows the delivery."
        },
        "source_secret_id": {
          "type": "string",
          "description": "The Quorvane vault item whose value is delivered. The owner must have allowed it as a source for this binding. The value itself is never sent here."
        },
        "source_field": {
          "type": "string",
          "description": "For a composite credential only: which one of its fields to deliver.",
          "enum": ["identifier", "secret", "document", "field5", "field6", "field7"]
        },
        "destination_name": {
          "type": "string",
          "description": "The entry's name at the provider: the environment variable's key, the Worker secret's binding name, the Actions secret's name."
        },
        "target": {
          "type": "string",
          "description": "Vercel only: which deploy target. One target per delivery.",
          "enum": ["production", "preview", "development"]
        }
      },
      "additionalProperties": false,
      "required": [
        "project_id", "environment_id", "binding_id", "source_secret_id", "destination_name"
      ]
    },
    "annotations": {
      "readOnlyHint": false,
      "destructiveHint": true,
      "openWorldHint": true
    }
  },
  {
    "name": "quorvane_resources",
    "title": "Find a provider resource the owner already has",
    "description": "After native approval, search the cached cross-provider Resources inventory: projects, sites, domains, DNS records, Worker scripts, environment-variable names, databases, organizations and models that the owner's connected providers reported. Rows are value-free — a name, the provider's own identifier, its container and documented attributes — and never a credential value. Filter by free text, project, environment, provider and resource kind. Each row says whether it is stale and which environments it is already bound to, and the reply says when a refresh is needed; refreshing is a human action in the Quorvane app, and so is binding a resource to an environment. Use this before proposing to create a provider resource, so an existing one can be bound instead.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "query": {
          "type": "string",
          "description": "Free text matched against a resource's name, its provider identifier and its container. Local only: it is never sent to a provider."
        },
        "project_id": {
          "type": "string",
          "description": "Only resources reachable from this project's bindings."
        },
        "environment_id": {
          "type": "string",
          "description": "Only resources bound into this environment, plus the resources Quorvane created for it."
        },
        "provider": {
          "type": "string",
          "enum": [
            "github", "openai", "cloudflare", "anthropic", "google-gemini", "vercel", "netlify",
            "supabase", "neon", "resend", "stripe", "sentry", "railway", "render", "clerk",
            "posthog", "slack", "discord", "sendgrid", "twilio", "mailgun", "postmark", "xai",
            "mistral", "deepseek", "cohere", "digitalocean", "apify", "gitlab", "make", "paddle",
            "segment", "workos", "bitbucket", "lemon-squeezy", "planetscale", "glide",
            "hostinger-horizons", "v0", "doppler", "aws", "azure", "google-cloud"
          ]
        },
        "kind": {
          "type": "string",
          "enum": [
            "actions_secret", "database", "deployment_project", "dns_record", "domain",
            "environment_project", "environment_variable", "model", "organization", "product",
            "repository", "site", "table", "worker_script", "worker_secret"
          ]
        },
        "limit": {
          "type": "integer",
          "description": "At most 100 rows; the reply always reports the full match count."
        }
      },
      "additionalProperties": false
    },
    "annotations": {
      "readOnlyHint": true,
      "destructiveHint": false,
      "openWorldHint": false
    }
  },
  {
    "name": "quorvane_pair",
    "title": "Pair this agent with the person at the computer",
    "description": "Give this agent a name on every Quorvane approval, so the owner can tell it from other agents and, later, grant it auto-allow for chosen environments. Call once with confirm false: Quorvane answers with a short code. Show that code to the person at the computer and ask them to type it on the Quorvane pairing sheet. Then call again with confirm true: the sheet opens on the computer, the person types the code, names this agent and confirms with the Quorvane passphrase. The code expires after ten minutes and allows five wrong entries. Pairing grants no permission by itself; every action still takes its own approval until the owner creates a grant in the Quorvane app. An agent Quorvane cannot identify (an unknown launcher) cannot pair.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "confirm": {
          "type": "boolean",
          "description": "false to request a code; true after the person has the code, to open the sheet."
        }
      },
      "additionalProperties": false,
      "required": ["confirm"]
    },
    "annotations": {
      "readOnlyHint": false,
      "destructiveHint": false,
      "openWorldHint": false
    }
  }
])json";

}  // namespace quorvane::testing
