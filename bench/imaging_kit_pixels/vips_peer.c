/* libvips's side of the pixel benchmarks, one thread: prints "name milliseconds" per operation
 * and writes each result as <out>/<name>.ppm for the error figures.
 * Usage: vips_peer photo.ppm small.ppm out_dir radius... */
#include <vips/vips.h>

#include <stdio.h>
#include <stdlib.h>

static double now_ms(void) {
    return (double)g_get_monotonic_time() / 1000.0;
}

/* Unsharp mask as a libvips pipeline: where |in - blur| >= 3, in + 1.5 (in - blur), rounded. */
static VipsImage* unsharp(VipsImage* in, double sigma, VipsObject* scope) {
    /* The array belongs to scope, which drops every image in it when it is released. The returned
       image is therefore borrowed and must be used before run releases scope. */
    VipsImage** t = (VipsImage**)vips_object_local_array(scope, 8);
    /* The calls run left to right and stop at the first failure, since each needs earlier outputs.
       With in = 101 and blur = 90 the difference is 11, the step 11 * 1.5 + 0.5 = 17 and the
       result 118. The 0.5 makes the truncating cast round, and the cast also clips to 0..255.
       Below a difference of 3 the input pixel passes unchanged. */
    if (vips_gaussblur(in, &t[0], sigma, NULL) || vips_subtract(in, t[0], &t[1], NULL) ||
        vips_abs(t[1], &t[2], NULL) || vips_moreeq_const1(t[2], &t[3], 3.0, NULL) ||
        vips_linear1(t[1], &t[4], 1.5, 0.5, NULL) || vips_add(in, t[4], &t[5], NULL) ||
        vips_ifthenelse(t[3], t[5], in, &t[6], NULL) ||
        vips_cast(t[6], &t[7], VIPS_FORMAT_UCHAR, NULL))
        vips_error_exit("unsharp");
    return t[7];
}

static VipsImage* histograms(VipsImage* in, VipsObject* scope) {
    VipsImage** t = (VipsImage**)vips_object_local_array(scope, 5);
    /* A matrix three wide and one high folds three bands into one, so the input must have three.
       The pixel (200, 100, 55) gives 124.77, then 125.27 with the added 0.5, and is counted as
       125. */
    double luma[] = {0.299, 0.587, 0.114};
    if (!(t[0] = vips_image_new_matrix_from_array(3, 1, luma, 3)) ||
        vips_recomb(in, &t[1], t[0], NULL) || vips_linear1(t[1], &t[2], 1.0, 0.5, NULL) ||
        vips_cast(t[2], &t[3], VIPS_FORMAT_UCHAR, NULL) || vips_hist_find(t[3], &t[4], NULL))
        vips_error_exit("luma");
    return t[4];
}

/* Builds the pipeline with `make` and evaluates it to memory, best of `runs`; prints the time
 * and, with `save`, writes the last result. */
typedef VipsImage* (*Make)(VipsImage* in, double arg, VipsObject* scope);

/* Keeps the fastest run, the one least disturbed by other work on the machine. */
static void run(const char* name, Make make, VipsImage* in, double arg, int runs, const char* out,
                int save) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        /* An empty image serves only as the owner of one run's intermediates, so each run builds
           its pipeline afresh. */
        VipsObject* scope = VIPS_OBJECT(vips_image_new());
        double start = now_ms();
        VipsImage* result = make(in, arg, scope);
        size_t size;
        /* Building a pipeline mostly just describes it; asking for the pixels here makes libvips
           compute them, so this call has to stay inside the timed span. */
        void* bytes = vips_image_write_to_memory(result, &size);
        double ms = now_ms() - start;
        if (!bytes)
            vips_error_exit("%s", name);
        g_free(bytes);
        if (ms < best)
            best = ms;
        /* The time is already taken, so the second evaluation that writing causes is not counted. */
        if (save && i == runs - 1) {
            char path[4096];
            snprintf(path, sizeof path, "%s/%s.ppm", out, name);
            if (vips_image_write_to_file(result, path, NULL))
                vips_error_exit("%s", path);
        }
        g_object_unref(scope);
    }
    printf("%s %.2f\n", name, best);
    fflush(stdout);
}

/* Make carries a single number, which resize uses for the target width, so main sets the source
   width here before the first run. */
static double photo_width;

static VipsImage* resize(VipsImage* in, double width, VipsObject* scope) {
    VipsImage** t = (VipsImage**)vips_object_local_array(scope, 1);
    double scale = width / photo_width;
    /* The height is cut to a whole number and the vertical scale derived from it. A 4000 x 3001
       photo at width 1600 has scale 0.4 and height 1200.4, cut to 1200, so vscale is 1200 / 3001
       rather than 0.4. */
    int height = (int)(vips_image_get_height(in) * scale);
    if (vips_resize(in, &t[0], scale, "vscale", (double)height / vips_image_get_height(in),
                    "kernel", VIPS_KERNEL_LANCZOS3, NULL))
        vips_error_exit("resize");
    return t[0];
}

static VipsImage* unsharp_step(VipsImage* in, double sigma, VipsObject* scope) {
    return unsharp(in, sigma, scope);
}

static VipsImage* histogram_step(VipsImage* in, double unused, VipsObject* scope) {
    (void)unused;
    VipsImage** t = (VipsImage**)vips_object_local_array(scope, 1);
    if (vips_hist_find(in, &t[0], NULL))
        vips_error_exit("hist");
    /* Both are statistics, computed as they are built. */
    histograms(in, scope);
    /* Only the per-band histogram goes back to be written to memory; the luma one stays with scope
       and is released with it. */
    return t[0];
}

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]))
        vips_error_exit("init");
    if (argc < 4) {
        fprintf(stderr, "usage: %s photo.ppm small.ppm out_dir radius...\n", argv[0]);
        return 2;
    }
    vips_concurrency_set(1);
    /* With the operation cache on, a repeated run could be handed the previous run's result
       instead of computing it. */
    vips_cache_set_max(0);
    VipsImage* photo = vips_image_new_from_file(argv[1], NULL);
    VipsImage* small = vips_image_new_from_file(argv[2], NULL);
    if (!photo || !small)
        vips_error_exit("load");
    /* Decoding both files into memory here keeps file reading out of every timed run. */
    VipsImage* photo_mem = vips_image_copy_memory(photo);
    VipsImage* small_mem = vips_image_copy_memory(small);
    photo_width = vips_image_get_width(photo_mem);
    const char* out = argv[3];
    run("vips_resize1600", resize, photo_mem, 1600, 3, out, 1);
    run("vips_resize160", resize, photo_mem, 160, 3, out, 1);
    for (int i = 4; i < argc; ++i) {
        double sigma = atof(argv[i]);
        char name[64];
        /* %g drops trailing zeros, so the argument "2.0" gives the name vips_unsharp2. */
        snprintf(name, sizeof name, "vips_unsharp%g", sigma);
        run(name, unsharp_step, photo_mem, sigma, 1, out, 0);
        snprintf(name, sizeof name, "vips_small_unsharp%g", sigma);
        run(name, unsharp_step, small_mem, sigma, 1, out, 1);
    }
    /* Nothing is saved, as the result is a table of counts and not a picture. */
    run("vips_histograms", histogram_step, photo_mem, 0, 3, out, 0);
    g_object_unref(photo_mem);
    g_object_unref(small_mem);
    g_object_unref(photo);
    g_object_unref(small);
    vips_shutdown();
    return 0;
}
