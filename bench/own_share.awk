# perf report --sort dso,sym -F overhead,sample,dso,sym of one scene's stretch: one row of CPU
# time per frame, all threads and ours, without the capture's read-back and PNG writing.
# Set with -v: period (ms per sample), frames, median (frame time), sc (scene), kind.
/^#/ || NF < 4 {next}
{
  samples = $2; dso = $3; sym = ""
  for (i = 5; i <= NF; ++i) sym = sym " " $i
  if (sym ~ /capture|[Pp]ng|deflate|crc32|adler/ || dso ~ /libpng|libz/) next
  total += samples
  if (dso == "tanvelo") ours += samples
  else if (dso ~ /^libc\.|^libm\.|^libstdc/) runtime += samples
}
END {
  if (!frames) frames = 1
  t = total * period / frames; o = ours * period / frames; r = runtime * period / frames
  printf "  %-6s %-16s %6d %9.2f %8.3f %8.3f %9.2f %7.3f%%\n", sc, kind, frames, t, o, r, median, (median > 0 ? 100 * o / median : 0)
}
