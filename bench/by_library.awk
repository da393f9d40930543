# perf report --sort dso -F sample,dso: milliseconds and share of the samples per kind of
# library. Set period (ms per sample) with -v.
/^#/ || NF < 2 {next}
{
  n = $1; d = $2
  if (d == "tanvelo") g = "ours (tanvelo)"
  else if (d ~ /libjpeg/) g = "JPEG decoder"
  else if (d ~ /swrast|gallium|LLVM|JIT|libGL|libglapi|libdrm|libX|xcb|libexpat/) g = "GL driver"
  else if (d ~ /kernel/) g = "kernel"
  else if (d ~ /^libc|^libm|libstdc|ld-linux|libgcc/) g = "C/C++ run-time"
  else if (d ~ /SDL|mpg123|asound|pulse|openmpt|vorbis/) g = "audio"
  else g = "other"
  sum[g] += n; total += n
}
END {
  for (g in sum) printf "    %-16s %8.1f  %5.1f%%\n", g, sum[g] * period, 100 * sum[g] / total
  printf "    %-16s %8.1f\n", "all threads", total * period
}
