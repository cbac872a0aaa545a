# CHANGELOG.md as a Debian changelog: each released version an entry, newest
# first; its "### Added" headings as "Added:" lines and its items as "*"
# items. Set package and maintainer with -v.
function finish() {
  if (entry) print "\n -- " maintainer "  " stamp
}
/^## \[/ {
  finish()
  version = $0
  sub(/^## \[/, "", version)
  sub(/\].*/, "", version)
  entry = version != "Unreleased"
  if (!entry) next
  day = $0
  sub(/^[^]]*\] - /, "", day)
  if (day !~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/) {
    print "CHANGELOG.md: no date YYYY-MM-DD for " version > "/dev/stderr"
    exit 1
  }
  command = "date -u -R -d " day
  command | getline stamp
  close(command)
  if (entries++) print ""
  print package " (" version ") unstable; urgency=medium"
  next
}
!entry { next }
/^### / {
  print ""
  print "  " substr($0, 5) ":"
  next
}
/^- / { line = "  * " substr($0, 3) }
/^  [^ ]/ { line = "    " substr($0, 3) }
line != "" {
  gsub(/\*\*/, "", line)
  print line
  line = ""
}
END { finish() }
