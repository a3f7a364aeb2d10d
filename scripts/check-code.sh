#!/usr/bin/env bash
# The code gates that need no test run.
#   scripts/check-code.sh format       every C++ file of the tree as clang-format
#                                      writes it with the tree's .clang-format
#   scripts/check-code.sh tidy BUILD   clang-tidy (.clang-tidy) over every file of
#                                      BUILD's compile database in app/, http/,
#                                      platform/, tests/ and bench/: no findings
#   scripts/check-code.sh loops [ROOT]  no nested main loop: none of the calls
#                                      that run the main loop, or the waits built
#                                      on them, in app/, http/ or platform/, but
#                                      the one in RunMainLoop (platform/MainLoop.cpp)
#   scripts/check-code.sh layers [ROOT] the include rules of docs/architecture.md:
#                                      app/ and text/ include no GTK, WebKit, GLib,
#                                      GIO or curl header; http/ no toolkit and no
#                                      platform/ header; text/ no header of ours
#                                      outside text/ and base/; base/ none outside
#                                      base/ and no library's; a room of app/
#                                      includes from the rooms its arrows name
#                                      only; no image library's header outside
#                                      platform/
# ROOT is the tree to check, the checkout by default.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  format)
    git ls-files -z --cached --others --exclude-standard '*.cpp' '*.h' |
      xargs -0 clang-format --dry-run --Werror
    ;;
  tidy)
    build=${2:?usage: check-code.sh tidy BUILD_DIR}
    # run-clang-tidy prints every file it checks; only findings matter here.
    run-clang-tidy -p "$build" -j "$(nproc)" -quiet '/(app|http|platform|tests|bench)/' \
      > "$build/clang-tidy.log" 2>&1 || {
      grep -E "(warning|error):" "$build/clang-tidy.log" | sort -u
      echo "clang-tidy found the above (whole log: $build/clang-tidy.log)" >&2
      exit 1
    }
    ;;
  loops)
    cd "${2:-.}"
    # Each of these runs the main loop, or is one of the waits that ran it,
    # inside whatever handler calls it: the handler underneath then resumes
    # only after every handler the loop dispatched has returned.
    calls='g_main_context_iteration|gtk_main_iteration|gtk_main_iteration_do|g_main_loop_run'
    calls+='|gtk_dialog_run|gtk_main|ProcessPendingEvents|DispatchEventsUntil|WaitLettingEventsRun'
    found=$(find app http platform -name '*.cpp' -o -name '*.h' | sort | xargs awk -v calls="$calls" '
      FNR == 1 { inRunner = 0 }
      # The definition of RunMainLoop runs the one main loop: from its first
      # line to the closing brace in column 1.
      FILENAME == "platform/MainLoop.cpp" && /^void RunMainLoop\(/ { inRunner = 1 }
      {
        code = $0
        sub(/\/\/.*/, "", code)
        if (!inRunner && match(code, "(^|[^A-Za-z0-9_])(" calls ")([^A-Za-z0-9_]|$)"))
          print FILENAME ":" FNR ": " $0
      }
      inRunner && /^}/ { inRunner = 0 }')
    if [ -n "$found" ]; then
      echo "$found"
      echo "a main loop runs outside platform::RunMainLoop (above): use the async calls" >&2
      exit 1
    fi
    ;;
  layers)
    cd "${2:-.}"
    toolkit='<(gtk|gdk|gdk-pixbuf|webkit|webkit2|jsc|libsoup|gio|glib|gobject)[-/.0-9a-z]*|<curl/'
    # The image decoders' C libraries, whose handles platform/WholeImage owns.
    images='<(jpeglib|jerror|png|gif_lib|tiffio|tiff)\.h>|<(webp|libheif)/'
    found=$( {
      grep -rnE --include='*.cpp' --include='*.h' "^[[:space:]]*#[[:space:]]*include[[:space:]]*($toolkit)" app text || true
      grep -rnE --include='*.cpp' --include='*.h' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*(<(gtk|gdk|webkit|webkit2|jsc|libsoup|gio|glib|gobject)[-/.0-9a-z]*|\"platform/)" http || true
      grep -rnE --include='*.cpp' --include='*.h' \
        '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(app|http|platform)/' text || true
      grep -rnE --include='*.cpp' --include='*.h' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*(\"(app|http|platform|text)/|$toolkit|$images)" base || true
      grep -rnE --include='*.cpp' --include='*.h' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*($images)" app http text || true
      # The arrows between the rooms of app/, as the map draws them; a room
      # not named here has none, and app/main.cpp, above every room, may
      # include from each.
      find app -mindepth 2 \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort |
        xargs -r awk '
          BEGIN {
            allowed["window"] = " member job page photo album "
            allowed["member"] = " job page "
            allowed["job"] = " page photo album "
            allowed["page"] = " album "
            allowed["photo"] = " "
            allowed["album"] = " "
          }
          FNR == 1 { split(FILENAME, parts, "/"); room = parts[2] }
          match($0, /^[[:space:]]*#[[:space:]]*include[[:space:]]*"app\/[^\/"]+\//) {
            split(substr($0, RSTART, RLENGTH), named, "/")
            other = named[2]
            if (other != room && index(allowed[room], " " other " ") == 0)
              print FILENAME ":" FNR ": " $0 "  (no arrow " room " -> " other ")"
          }'
    } 2>/dev/null | sort)
    if [ -n "$found" ]; then
      echo "$found"
      echo "these includes cross the layers of docs/architecture.md (above)" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 format | tidy BUILD_DIR | loops [ROOT] | layers [ROOT]" >&2
    exit 2
    ;;
esac
