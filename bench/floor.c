/* The floor of a segmented HTTP download on this machine, for the
 * benchmarks to measure Orvane against in the same run: one receiving thread
 * per connection reads its range straight into 256 KiB blocks, one writer
 * thread writes each full block at its offset with pwrite. No parsing beyond
 * the status line and the end of the head, no retries, no checkpoints.
 *
 *   floor HOST PORT PATH SIZE CONNECTIONS OUTFILE [sync]
 *
 * "sync" adds an fsync of the file before it exits (the to-disk case). Plain
 * HTTP/1.1 only. Exits non-zero on any error. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#define BLOCK (256 * 1024)

struct block {
    char *data;
    size_t used;
    long long offset;
    struct block *next;
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t queued = PTHREAD_COND_INITIALIZER;
static pthread_cond_t returned = PTHREAD_COND_INITIALIZER;
static struct block *queue_head, *queue_tail, *pool;
static int receivers_left;
static int out_fd;
static const char *host, *path;
static int port;

static void die(const char *what)
{
    perror(what);
    exit(1);
}

static struct block *take_block(void)
{
    pthread_mutex_lock(&lock);
    while (!pool)
        pthread_cond_wait(&returned, &lock);
    struct block *b = pool;
    pool = b->next;
    pthread_mutex_unlock(&lock);
    b->used = 0;
    b->next = NULL;
    return b;
}

static void queue_block(struct block *b)
{
    pthread_mutex_lock(&lock);
    if (queue_tail)
        queue_tail->next = b;
    else
        queue_head = b;
    queue_tail = b;
    pthread_cond_signal(&queued);
    pthread_mutex_unlock(&lock);
}

struct range {
    long long from, to;
};

static void *receive(void *arg)
{
    const struct range *r = arg;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons(port)};
    inet_pton(AF_INET, host, &a.sin_addr);
    if (fd < 0 || connect(fd, (struct sockaddr *)&a, sizeof a) != 0)
        die("connect");
    char req[1024];
    int n = snprintf(req, sizeof req, "GET %s HTTP/1.1\r\nHost: %s:%d\r\nRange: bytes=%lld-%lld\r\n\r\n", path,
                     host, port, r->from, r->to);
    if (write(fd, req, n) != n)
        die("write");
    /* The head, then whatever of the body came with it. */
    char head[8192];
    size_t got = 0;
    char *end = NULL;
    while (!end) {
        ssize_t k = read(fd, head + got, sizeof head - got - 1);
        if (k <= 0)
            die("read head");
        got += k;
        head[got] = 0;
        end = strstr(head, "\r\n\r\n");
    }
    if (strncmp(head + 9, "206", 3) != 0) {
        fprintf(stderr, "not 206: %.40s\n", head);
        exit(1);
    }
    long long at = r->from;
    const long long stop = r->to + 1;
    struct block *b = take_block();
    b->offset = at;
    size_t extra = got - (size_t)(end + 4 - head);
    memcpy(b->data, end + 4, extra);
    b->used = extra;
    at += extra;
    while (at < stop) {
        if (b->used == BLOCK) {
            queue_block(b);
            b = take_block();
            b->offset = at;
        }
        size_t want = BLOCK - b->used;
        if ((long long)want > stop - at)
            want = (size_t)(stop - at);
        ssize_t k = read(fd, b->data + b->used, want);
        if (k <= 0)
            die("read body");
        b->used += k;
        at += k;
    }
    queue_block(b);
    close(fd);
    pthread_mutex_lock(&lock);
    receivers_left--;
    pthread_cond_signal(&queued);
    pthread_mutex_unlock(&lock);
    return NULL;
}

static void *write_blocks(void *arg)
{
    (void)arg;
    for (;;) {
        pthread_mutex_lock(&lock);
        while (!queue_head && receivers_left > 0)
            pthread_cond_wait(&queued, &lock);
        struct block *b = queue_head;
        if (!b) {
            pthread_mutex_unlock(&lock);
            return NULL;
        }
        queue_head = b->next;
        if (!queue_head)
            queue_tail = NULL;
        pthread_mutex_unlock(&lock);
        size_t done = 0;
        while (done < b->used) {
            ssize_t k = pwrite(out_fd, b->data + done, b->used - done, b->offset + (long long)done);
            if (k <= 0)
                die("pwrite");
            done += k;
        }
        pthread_mutex_lock(&lock);
        b->next = pool;
        pool = b;
        pthread_cond_signal(&returned);
        pthread_mutex_unlock(&lock);
    }
}

int main(int argc, char **argv)
{
    if (argc < 7) {
        fprintf(stderr, "usage: floor HOST PORT PATH SIZE CONNECTIONS OUTFILE [sync]\n");
        return 2;
    }
    host = argv[1];
    port = atoi(argv[2]);
    path = argv[3];
    const long long size = atoll(argv[4]);
    const int connections = atoi(argv[5]);
    const int sync_at_end = argc > 7 && strcmp(argv[7], "sync") == 0;
    out_fd = open(argv[6], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0 || ftruncate(out_fd, size) != 0)
        die("open");
    /* Two blocks per connection and a few for the writer. */
    for (int i = 0; i < 2 * connections + 4; ++i) {
        struct block *b = calloc(1, sizeof *b);
        b->data = malloc(BLOCK);
        b->next = pool;
        pool = b;
    }
    struct range *ranges = calloc(connections, sizeof *ranges);
    pthread_t *threads = calloc(connections, sizeof *threads);
    receivers_left = connections;
    const long long per = size / connections;
    for (int i = 0; i < connections; ++i) {
        ranges[i].from = i * per;
        ranges[i].to = i == connections - 1 ? size - 1 : (i + 1) * per - 1;
        pthread_create(&threads[i], NULL, receive, &ranges[i]);
    }
    pthread_t writer;
    pthread_create(&writer, NULL, write_blocks, NULL);
    for (int i = 0; i < connections; ++i)
        pthread_join(threads[i], NULL);
    pthread_join(writer, NULL);
    if (sync_at_end && fsync(out_fd) != 0)
        die("fsync");
    if (close(out_fd) != 0)
        die("close");
    return 0;
}
