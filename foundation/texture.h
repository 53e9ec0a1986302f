#pragma once
// Textures and CPU images by name, once per name, with use generations.
// Everything runs on the game thread with the GL context current.
//
// Names: "@..." is a data name; a leading "!" keeps full detail (the cache
// key is the name without it); "-repeat.", "-hrepeat." and "-vrepeat." in a
// name make the texture repeat on both, the horizontal or the vertical axis.
// A ".seq" file (magic "ANIM1") becomes an animated texture.

// Added to a width or height argument to make that axis repeat.
enum { TEX_REPEAT = 65536 };

unsigned tex_get(const char* name);
// RGBA pixels with their MIP chain, owned by the cache.
int tex_image_get(const char* name, unsigned char** pixels, int* width, int* height);
const char* tex_name(unsigned id);
// The texture's information text (PNG text chunks and ".info" side file).
const char* tex_info(unsigned id);
const char* tex_image_name(const unsigned char* pixels);

// Uploads a block with its MIP chain (not cached): tex_create_reduced with
// nothing dropped. width and height may carry TEX_REPEAT.
unsigned tex_create(const unsigned char* pixels, int width, int height, int channels);
unsigned tex_upload(const unsigned char* pixels, int width, int height, int channels, int hrepeat,
                    int vrepeat);
// Drops up to `drop` levels while both sides exceed 128, resampling other
// sizes to powers of two first. The block stays the caller's.
unsigned tex_create_reduced(const unsigned char* pixels, int width, int height, int channels,
                            int drop);
// The driver's largest texture side (GL_MAX_TEXTURE_SIZE); a larger picture
// is uploaded from the first MIP level that fits. Tests may set a smaller
// limit (0: the driver's again).
int tex_max_size(void);
void tex_set_max_size_for_test(int side);
// The same reduction on the CPU; returns the given block when nothing
// changed, else a new block (the given one is freed).
unsigned char* tex_reduce_image(unsigned char* pixels, int* width, int* height, int channels,
                                int drop);
// A texture of the text in the number font (not cached): what the font has
// white becomes `white`, what it has black becomes `black` (RGB bytes).
unsigned tex_from_text(const char* text, int width, int height, const unsigned char white[3],
                       const unsigned char black[3]);

void tex_anim_update(int time);
void tex_anim_start(unsigned id, int time);
void tex_anim_pause(unsigned id);
// Releases what the current generation has not used (after a track change).
void tex_purge(void);

// Manager state.
int tex_memory_used(void);           // bytes counted by uploads
void tex_set_memory_used(int bytes); // the race restart sets 0; number plates lower it
int tex_generation(void);
void tex_next_generation(void);      // a track change: the next use generation
int tex_detail_reduction(void);
void tex_set_detail_reduction(int levels); // levels to drop (graphics settings); default 0
void tex_set_verbose(int on);        // report loads and deletions

// Number of cached textures, CPU images and animations (tests, statistics).
void tex_cache_counts(int* textures, int* images, int* animations);
