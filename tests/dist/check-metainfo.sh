#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The AppStream metadata passes AppStream's own validator at its strictest, offline.
#   check-metainfo.sh <file.metainfo.xml>
set -euo pipefail
# The one hint accepted: the component id is the desktop entry's name and the Wayland app id,
# org.vantrel.Vantrel, which the desktop matches window, entry and component by.
allowed='cid-contains-uppercase-letter'
status=0
out=$(appstreamcli validate --pedantic --no-net --no-color "$1" 2>&1) || status=$?
echo "$out"
[ "$status" = 0 ] || { echo "FAIL: appstreamcli validate exited with $status" >&2; exit 1; }
# AppStream before 1.0 (0.16 on Debian 12) predates <developer>, the element 1.0 wants in
# place of <developer_name>, and notes it as an unknown tag: from those versions that note,
# on that element only, is accepted.
version=$(appstreamcli --version | grep -o '[0-9][0-9.]*' | head -n1)
if [ "${version%%.*}" -lt 1 ]; then
  out=$(grep -vE '^I: [^ ]* unknown-tag developer$' <<<"$out" || true)
fi
# Issue lines read "<severity>: <component>:<line>: <tag> <detail>".
tags=$(sed -n 's/^[EWIP]: [^ ]* \([a-z0-9-]*\).*/\1/p' <<<"$out" | sort -u)
unexpected=$(grep -vxF "$allowed" <<<"$tags" || true)
[ -z "$unexpected" ] || { echo "FAIL: validator issues: $unexpected" >&2; exit 1; }
